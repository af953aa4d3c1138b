// The columns the My List dialog shows for the rows of each list type: the
// row field, its header text and its width in pixels.
#pragma once

#include <string>
#include <utility>
#include <vector>

class CPlayListParameter {
  public:
    CPlayListParameter() = default;
    CPlayListParameter(std::string fieldName, std::string label, int width)
        : m_fieldName(std::move(fieldName)), m_label(std::move(label)), m_width(width) {}
    virtual ~CPlayListParameter() = default;
    CPlayListParameter(const CPlayListParameter &) = default;
    CPlayListParameter &operator=(const CPlayListParameter &) = default;

    // The row field whose value the column shows, looked up through the list
    // type's named parameter map.
    const std::string &getFieldName() const { return m_fieldName; }
    const std::string &getLabel() const { return m_label; }
    int getWidth() const { return m_width; }

  private:
    std::string m_fieldName;
    std::string m_label;
    int m_width = 0;
};

// One column set, read by position.
class CPlayListParameters : public std::vector<CPlayListParameter> {};
