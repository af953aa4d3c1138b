// The request analysis of the MOP engine: one parsed MOP document run
// method by method against the engine's translators.
#include "server/MOP.h"

#include "server/MOMLSender.h"
#include "server/PlayerContextInterface.h"
#include "server/PlayerDocumentInterface.h"
#include "server/VJComponent.h"

#include "kivtext/values.h"

using kiv::com::Bstr;
using kiv::com::ComError;
using kiv::com::ComPtr;
using kiv::com::throwIfFailed;
using kiv::text::appendEscapedXml;
using kiv::text::XmlPlace;

namespace {

// Cuts blanks at both ends and leaves inner ones alone. For a text of blank, a, blank, b, blank,
// first is 1 and last is 3, so the three characters from a to b are returned.
std::string trimmed(const std::string &text) {
    constexpr const char *kBlanks = " \t\r\n\v\f";
    const auto first = text.find_first_not_of(kBlanks);
    // With nothing but blanks there is no first character to count from, so the result is the
    // empty string.
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of(kBlanks);
    return text.substr(first, last - first + 1);
}

// Reads a text property of a method object; a failure stops the document.
template <class I> std::string textOf(I *object, HRESULT (I::*getter)(BSTR *)) {
    Bstr value;
    throwIfFailed((object->*getter)(value.put()));
    return value.utf8();
}

// A failed call throws, but a call that succeeds may still leave the pointer null. Callers test
// the result before they count or read keys, and each decides for itself what a missing list
// means.
template <class I> ComPtr<_MOPListParameters> parametersOf(I *method) {
    ComPtr<_MOPListParameters> parameters;
    throwIfFailed(method->get_parameters(parameters.put()));
    return parameters;
}

// The pointer is used without a test, so it must not be null.
LONG countOf(_MOPListParameters *parameters) {
    LONG count = 0;
    throwIfFailed(parameters->get_Count(&count));
    return count;
}

std::string keyAt(_MOPListParameters *parameters, LONG index) {
    ComPtr<_MOPListParameter> parameter;
    throwIfFailed(parameters->get_Item(index, parameter.put()));
    // An empty slot in the list reads as an empty key, so callers cannot tell it from a parameter
    // whose key is empty.
    if (!parameter)
        return {};
    return textOf(parameter.get(), &_MOPListParameter::get_Key);
}

// Always makes the text, whoever the sender is. A failed translation throws and so ends the whole
// document, not just this method.
Bstr translate(_kivVJMOPMethod *translator, IDispatch *method, IPlayListLibrary *library) {
    Bstr moml;
    throwIfFailed(translator->analyzedMOPMethod(method, library, moml.put()));
    return moml;
}

// translate for a sender that may drop the text: a translator that can
// keep its state without making the text is asked to do only that.
Bstr translateFor(const CMOMLSender &sender, _kivVJMOPMethod *translator, IDispatch *method,
                  IPlayListLibrary *library) {
    if (sender.discardsDisplay()) {
        ComPtr<IkivVJMOPStateOnly> stateOnly;
        // A translator without the state-only interface falls through to the full translation. It
        // has to run even when its text will be dropped, because later methods may depend on the
        // state it keeps.
        if (SUCCEEDED(translator->QueryInterface(IkivVJMOPStateOnly::iid, stateOnly.putVoid())) &&
            stateOnly) {
            throwIfFailed(stateOnly->analyzeState(method, library));
            return Bstr();
        }
    }
    return translate(translator, method, library);
}

} // namespace

void CMOP::sendDisplay(CMOMLSender &sender, const std::string &moml,
                       const std::string &destination) const {
    // Empty text sends nothing, so a translator with nothing to show does not cause an empty
    // envelope to go out.
    if (!moml.empty())
        sender.send("<moml>" + moml + "</moml>", destination);
}

// A translator's text is made UTF-8 only for a sender that delivers it.
void CMOP::sendDisplay(CMOMLSender &sender, const Bstr &moml,
                       const std::string &destination) const {
    if (!sender.discardsDisplay() && !moml.empty())
        sendDisplay(sender, moml.utf8(), destination);
}

// Walks the methods in order and returns true once the walk is done, even if some methods were
// skipped or matched no branch. False means the input was refused before any method ran. A failing
// call on a method object throws out of here: display messages already sent stay sent, while the
// replies gathered so far are lost.
bool CMOP::analyzeMOP(const CVJComponentConnection *connection, IUnknown *document,
                      CMOMLSender *sender) {
    log("CMOP::analyzeMOP(): call");
    // Ends a refused call with the same finish line as a completed one, so the log shows both ends
    // of it. A call left by an exception has no finish line.
    auto refuse = [this](std::string_view reason) {
        log(reason);
        log("CMOP::analyzeMOP(): finish");
        return false;
    };
    if (!connection)
        return refuse("CMOP::analyzeMOP(): コネクションオブジェクトが無効です");
    if (!sender)
        return refuse("CMOP::analyzeMOP(): センダーオブジェクトが無効です");
    ComPtr<_MOPParser> parser;
    // The document arrives as a plain IUnknown, so a null pointer, a foreign object and a query
    // that yields null are all refused alike.
    if (!document || FAILED(document->QueryInterface(_MOPParser::iid, parser.putVoid())) || !parser)
        return refuse("CMOP::analyzeMOP(): パーサーオブジェクトが無効です");
    ComPtr<_MOPMethods> methods;
    throwIfFailed(parser->get_methods(methods.put()));
    if (!methods)
        return refuse("CMOP::analyzeMOP(): メソッドコレクションが無効です");
    LONG count = 0;
    throwIfFailed(methods->get_Count(&count));
    if (count <= 0)
        return refuse("CMOP::analyzeMOP(): 解析すべきメソッドがありません");

    // Answers from all query methods collect here and leave as one message after the loop. Display
    // messages go out during the loop, ahead of the reply.
    std::string replies;
    for (LONG i = 0; i < count; ++i) {
        ComPtr<IDispatch> method;
        throwIfFailed(methods->get_Item(i, method.put()));
        if (!method)
            continue;

        std::string destination;
        // A method object that does not offer the base interface simply has no destination of its
        // own and takes the default below.
        if (auto base = method.as<_MOPMethod>())
            destination = textOf(base.get(), &_MOPMethod::get_destination);
        // A method that names no destination is addressed to the connection's own entry. runQuery
        // compares against that same name, so such a query is answered by this object.
        if (destination.empty())
            destination = connection->getEntryName();

        // The interfaces are tried in this order and the first one the object answers to decides.
        // Moving a branch matters if an object offers more than one of them.
        if (auto send = method.as<_MOPSendMOML>()) {
            const std::string data = textOf(send.get(), &_MOPSendMOML::get_Data);
            if (data.empty())
                continue;
            // Every type other than mstModerate is sent in the plain envelope. The data goes in
            // unescaped because it is markup already.
            MOMLSendType type = mstMOML;
            throwIfFailed(send->get_sendType(&type));
            if (type == mstModerate)
                sender->send("<moml><moderate>" + data + "</moderate></moml>", destination);
            else
                sender->send("<moml>" + data + "</moml>", destination);
        } else if (auto load = method.as<_MOPLoadMethod>()) {
            runLoad(load.get(), method.get(), destination, *sender);
        } else if (method.as<_MOPSetEffectMethod>()) {
            if (ComPtr<_kivVJMOPMethod> effect = getEffectMOPMethod())
                sendDisplay(
                    *sender,
                    translateFor(*sender, effect.get(), method.get(), m_context.getLibrary().get()),
                    destination);
        } else if (auto reset = method.as<_MOPResetEffectMethod>()) {
            parametersOf(reset.get());
        } else if (method.as<_MOPSelectEffectMethod>()) {
            if (ComPtr<_kivVJMOPMethod> selectEffect = getSelectEffectMOPMethod())
                sendDisplay(*sender,
                            translateFor(*sender, selectEffect.get(), method.get(),
                                         m_context.getLibrary().get()),
                            destination);
        } else if (method.as<_MOPGetCurrentMethod>()) {
            runQuery(false, method.get(), destination, *connection, replies);
        } else if (method.as<_MOPGetListMethod>()) {
            runQuery(true, method.get(), destination, *connection, replies);
        } else if (auto environment = method.as<_MOPGetEnvMethod>()) {
            runEnvironment(environment.get(), replies);
        } else if (auto swap = method.as<_MOPSwapConnectMethod>()) {
            runSwap(swap.get(), destination, *sender);
        } else if (auto turnOff = method.as<_MOPTrunOffMethod>()) {
            runTurnOff(turnOff.get(), destination, *sender);
        } else if (auto command = method.as<_MOPCommandMethod>()) {
            m_context.postCommand(textOf(command.get(), &_MOPCommandMethod::get_ExecuteName));
        } else if (auto state = method.as<_MOPGetCommandStateMethod>()) {
            runCommandState(state.get(), replies);
        }
    }

    // Without any answer the client gets no message at all, not an empty envelope.
    if (replies.empty()) {
        log("CMOP::analyzeMOP(): 送信データ無し");
    } else {
        std::string reply = "<moml>" + replies + "</moml>";
        // The size includes the envelope's 13 bytes, so 100 bytes of answers are logged as 113. It
        // is logged before the move, after which the string's content can no longer be relied on.
        log("CMOP::analyzeMOP(): 総送信サイズ=" + std::to_string(reply.size()));
        sender->reply(std::move(reply));
    }
    log("CMOP::analyzeMOP(): finish");
    return true;
}

// The context selects one of three routes by exact, case-sensitive match: on-air contents, the
// playlist translators, or translator 0 for anything else.
void CMOP::runLoad(_MOPLoadMethod *load, IDispatch *method, const std::string &destination,
                   CMOMLSender &sender) {
    const std::string context = textOf(load, &_MOPLoadMethod::get_context);
    if (context == "OnAirContents") {
        ComPtr<_kivVJMOPMethod> contents = getLoadsMOPMethod();
        if (!contents)
            throw ComError(E_POINTER, "CMOP::analyzeMOP(): no on-air contents translator");
        // The text is a path to store here, not display output, so it is made even for a sender
        // that discards the display. The window reload and the view below come after it, so
        // neither runs with the previous path.
        m_context.setContentsPath(
            translate(contents.get(), method, m_context.getLibrary().get()).utf8());
        m_context.reloadDisplayWindow();
        // This view goes out through m_document rather than the sender, so whether the sender
        // discards display text plays no part.
        if (m_context.getDisplayMode() == 0) {
            std::string view = m_context.buildViewModeMOML();
            if (!view.empty())
                m_document.sendToViewIn(std::move(view), destination);
        }
        return;
    }
    if (context == "PlayList") {
        ComPtr<_MOPListParameters> parameters = parametersOf(load);
        if (!parameters)
            throw ComError(E_POINTER, "CMOP::analyzeMOP(): a playlist load without parameters");
        const LONG count = countOf(parameters.get());
        // Every key runs its translator, but only the connected one is shown. With keys "0" and
        // "1" and m_movieConnect at 1, both translators take in the load and only the text of
        // translator 1 is sent.
        for (LONG j = 0; j < count; ++j) {
            // A key that is no number in range is not 0: it loads translator 1
            // and, like "2", never reaches the display.
            const std::optional<std::int32_t> n =
                kiv::text::numberAtStart(keyAt(parameters.get(), j));
            ComPtr<_kivVJMOPMethod> translator = getLoadMOPMethod(n.value_or(1));
            if (!translator)
                continue;
            const Bstr moml =
                translateFor(sender, translator.get(), method, m_context.getLibrary().get());
            // The test of n comes first because an unreadable key was given translator 1 above.
            // Comparing that substitute instead would put it on the display whenever
            // m_movieConnect is 1.
            if (n && *n == m_movieConnect)
                sendDisplay(sender, moml, destination);
        }
        return;
    }
    // Translator 0 is used here whatever m_movieConnect says. If there is none, the method has no
    // effect.
    if (ComPtr<_kivVJMOPMethod> translator = getLoadMOPMethod(0))
        sendDisplay(sender,
                    translateFor(sender, translator.get(), method, m_context.getLibrary().get()),
                    destination);
}

// Appends the answer of the addressed MOP to replies. A missing target or translator is logged and
// leaves replies untouched, so the methods after it still run, whereas a failing translator call
// throws.
void CMOP::runQuery(bool list, IDispatch *method, const std::string &destination,
                    const CVJComponentConnection &connection, std::string &replies) {
    const char *kind = list ? "リスト取得メソッド" : "カレント取得メソッド";
    auto line = [&](std::string_view what) {
        log("CMOP::analyzeMOP(): " + std::string(what) + " - " + kind);
    };
    line("開始");
    CMOP *target =
        destination == connection.getEntryName() ? this : m_document.getMOP(destination, false);
    if (!target) {
        line("問合せ先MOP取得に失敗");
        line("終了");
        return;
    }
    Bstr answer;
    if (list) {
        ComPtr<_kivVJMOPList> translator = target->getListObject();
        if (!translator) {
            line("インスタンスの取得に失敗");
            line("終了");
            return;
        }
        // The library is the one of this object's context, even when the target is another MOP.
        throwIfFailed(
            translator->getListString(method, m_context.getLibrary().get(), answer.put()));
    } else {
        ComPtr<_kivVJMOPGetCurrent> translator = target->getCurrentObject();
        if (!translator) {
            line("インスタンスの取得に失敗");
            line("終了");
            return;
        }
        throwIfFailed(translator->getMOPString(method, m_context.getLibrary().get(), answer.put()));
    }
    const std::string text = answer.utf8();
    // The translator's text is added as it stands, without escaping, so it has to be finished
    // markup.
    replies += text;
    line(text);
    line("終了");
}

// Names, tag IDs and values come from the client or from settings; they are
// escaped so that any text gives a reply the client can read.
void CMOP::runEnvironment(_MOPGetEnvMethod *method, std::string &replies) const {
    log("CMOP::analyzeMOP(): 開始 - 環境情変数得メソッド");
    const std::string tag = trimmed(textOf(method, &_MOPGetEnvMethod::get_tagID));
    const std::string name = trimmed(textOf(method, &_MOPGetEnvMethod::get_VariableName));
    // A blank name is not looked up, yet the client still gets an element with an empty name and
    // can see that its request was handled.
    const std::string value = name.empty() ? std::string() : getEnvironment(name);

    std::string element = "<environment name=\"";
    appendEscapedXml(element, name, XmlPlace::Attribute);
    element += "\" ";
    if (!tag.empty()) {
        element += "tagID=\"";
        appendEscapedXml(element, tag, XmlPlace::Attribute);
        element += '"';
    }
    // A variable with an empty value gives a self-closing element. The reply does not say whether
    // the variable was unknown or just empty.
    if (value.empty()) {
        element += "/>";
    } else {
        element += '>';
        appendEscapedXml(element, value);
        element += "</environment>";
    }
    replies += element;
    log("CMOP::analyzeMOP(): " + element + " - 環境情変数得メソッド");
    log("CMOP::analyzeMOP(): 終了 - 環境情変数得メソッド");
}

void CMOP::runSwap(_MOPSwapConnectMethod *swap, const std::string &destination,
                   CMOMLSender &sender) {
    // A missing list ends the method before the context is read, so it also stops a PlayList swap,
    // which uses no keys.
    ComPtr<_MOPListParameters> parameters = parametersOf(swap);
    if (!parameters)
        return;
    const std::string context = textOf(swap, &_MOPSwapConnectMethod::get_context);
    if (context == "LinkMovie") {
        std::string moml;
        // The two movies to swap are the first two keys. If moml stays empty, sendDisplay sends
        // nothing.
        swapLinkMovies(keyAt(parameters.get(), 0), keyAt(parameters.get(), 1), moml);
        sendDisplay(sender, moml, destination);
    } else if (context == "PlayList") {
        // Flips between 0 and 1, and the new value also decides which key of a later playlist load
        // is displayed. After a swap from 0 to 1, a load with key "1" is shown and one with key
        // "0" is not. The flip stands even if no translator is found below.
        m_movieConnect = m_movieConnect == 0 ? 1 : 0;
        if (ComPtr<_kivVJMOPMethod> translator = getLoadMOPMethod(m_movieConnect)) {
            Bstr moml;
            throwIfFailed(translator->getMOMLString(qmmSwapPlayList, moml.put()));
            sendDisplay(sender, moml, destination);
        }
    }
}

void CMOP::runTurnOff(_MOPTrunOffMethod *turnOff, const std::string &destination,
                      CMOMLSender &sender) {
    ComPtr<_MOPListParameters> parameters = parametersOf(turnOff);
    // Contexts other than LinkMovie are ignored without an error.
    if (!parameters || textOf(turnOff, &_MOPTrunOffMethod::get_context) != "LinkMovie")
        return;
    const LONG count = countOf(parameters.get());
    for (LONG j = 0; j < count; ++j) {
        // A fresh string each round keeps one movie's text out of the next message. Each movie
        // turned off gets a message of its own.
        std::string moml;
        // The returned flag decides whether to send, not whether moml is empty.
        if (turnOffLinkMovie(keyAt(parameters.get(), j), moml))
            sender.send("<moml>" + moml + "</moml>", destination);
    }
}

// Appends one list with an entry for each requested command, in the order of the request. A
// missing parameter list still gives an empty list, so the client gets an answer either way.
void CMOP::runCommandState(_MOPGetCommandStateMethod *method, std::string &replies) {
    const std::string tag = trimmed(textOf(method, &_MOPGetCommandStateMethod::get_tagID));
    std::string list;
    if (tag.empty()) {
        list = "<list>";
    } else {
        list = "<list tagID=\"";
        appendEscapedXml(list, tag, XmlPlace::Attribute);
        list += "\">";
    }
    if (ComPtr<_MOPListParameters> parameters = parametersOf(method)) {
        const LONG count = countOf(parameters.get());
        for (LONG j = 0; j < count; ++j) {
            // Unlike the tag, the command name is looked up and echoed without trimming.
            const std::string name = keyAt(parameters.get(), j);
            std::string caption;
            bool enabled = true;
            bool checked = true;
            if (!m_context.getCommandState(name, caption, enabled, checked)) {
                // An unknown command keeps its place as an empty entry. With three keys of which
                // the second is unknown, the third entry still belongs to the third key.
                list += "<items/>";
                continue;
            }
            list += "<items><item>";
            appendEscapedXml(list, name);
            list += "</item><item>";
            appendEscapedXml(list, caption);
            list += "</item><item>";
            list += enabled ? "true" : "false";
            list += "</item><item>";
            list += checked ? "true" : "false";
            list += "</item></items>";
        }
    }
    list += "</list>";
    replies += list;
}
