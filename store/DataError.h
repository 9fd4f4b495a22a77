#pragma once

#include <QString>

#include <stdexcept>

namespace store {

// An error of the data layer. Its text is what the application's error report
// shows: "<dataset>: <message>" for the dataset's own errors, the engine's text
// for errors of the database itself.
class DataError : public std::runtime_error {
public:
    explicit DataError(const QString &text) : std::runtime_error(text.toStdString()), text_(text) {}
    const QString &text() const noexcept { return text_; }

private:
    QString text_;
};

} // namespace store
