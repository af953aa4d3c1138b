/*
 * Has libjpeg's fatal errors fill a JpegError's message and longjmp to the caller's setjmp, where
 * the library's default handler would end the process.
 */
#include "kivflash/JpegError.h"

namespace kiv::flash {
namespace {

[[noreturn]] void jumpBack(j_common_ptr info) {
    // The cast needs manager to be at the start of JpegError.
    auto *error = reinterpret_cast<JpegError *>(info->err);
    info->err->format_message(info, error->message);
    std::longjmp(error->jump, 1);
}

void dropMessage(j_common_ptr) {}

} // namespace

jpeg_error_mgr *useJpegError(JpegError *error) {
    jpeg_std_error(&error->manager);
    error->manager.error_exit = jumpBack;
    error->manager.output_message = dropMessage;
    error->message[0] = '\0';
    return &error->manager;
}

} // namespace kiv::flash
