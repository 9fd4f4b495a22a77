#pragma once

#include "store/PublicFunction.h"

#include <QStringList>

#include <utility>

// Records the store's failure notices instead of printing them, and puts the
// previous sink back when it goes: the store's and the operations' tests see
// what the user would be shown without the window's message service.
class RecordingNotices {
public:
    RecordingNotices() : previous_(store::setFailureNotice([this](const QString &text) { log.append(text); })) {}
    ~RecordingNotices() { store::setFailureNotice(std::move(previous_)); }
    RecordingNotices(const RecordingNotices &) = delete;
    RecordingNotices &operator=(const RecordingNotices &) = delete;

    QStringList log;

private:
    store::FailureNotice previous_;
};
