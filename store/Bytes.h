#pragma once

#include <QByteArray>

#include <cstddef>
#include <string>
#include <string_view>

// Names and paths are bytes end to end: Qt and the engine hand them over in
// a QByteArray, the rest of the program holds them in a std::string. These
// are the one way between the two; none looks at an encoding.
namespace store {

// The bytes in place: `bytes` must outlive the view and stay unchanged.
inline std::string_view viewOf(const QByteArray &bytes)
{
    return {bytes.constData(), std::size_t(bytes.size())};
}

inline std::string stringOf(const QByteArray &bytes)
{
    return std::string(viewOf(bytes));
}

inline QByteArray bytesOf(std::string_view bytes)
{
    return QByteArray(bytes.data(), qsizetype(bytes.size()));
}

} // namespace store
