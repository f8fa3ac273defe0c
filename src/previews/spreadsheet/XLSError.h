#pragma once

#include <QString>
#include <stdexcept>

namespace tarnwick::spreadsheet {

// An error of the spreadsheet reader; `what()` is the message in UTF-8.
class XLSError : public std::runtime_error {
public:
  explicit XLSError(const QString &message) : std::runtime_error(message.toStdString()), m_message(message) {}
  const QString &message() const { return m_message; }

private:
  QString m_message;
};

} // namespace tarnwick::spreadsheet
