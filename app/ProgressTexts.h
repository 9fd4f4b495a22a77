#pragma once

#include "ops/Progress.h"

#include <QString>

#include <cstdint>

// What is said of long work while it runs: the files counted, the bytes of
// the file being copied, the time left, and the phases that cannot be
// stopped. The progress window shows them; any other view of the same work
// says the same words.
namespace progresstexts {

// A size: "512 字节", "1.5 KB", "3.0 MB", "4.0 GB".
QString sizeText(std::uint64_t bytes);

// "3 / 10 个文件" where the total is known (a run), "已读 N 个文件" where it is
// not (a search), empty before the work has told anything.
QString countText(const ops::Progress::State &state);

// "（1.5 MB / 5.0 MB）" while a file's bytes are counted, else empty.
QString bytesText(const ops::Progress::State &state);

// The part of the work done, from 0 to 1: the files done and the part of the
// current one; 0 where no total is known.
double doneFraction(const ops::Progress::State &state);

// "剩余时间：约 N 秒" (up to two minutes), "剩余时间：约 N 分钟" beyond, from
// the part done over `elapsedSeconds` of the phase; empty where an estimate
// would say little (under 2 % done, under a second in, or done).
QString timeLeftText(double done, double elapsedSeconds);

// The captions of the phases that follow a run's making: "正在撤销…" (a run
// stopped and taken back), "正在删除原文件…".
QString takingBackCaption();
QString deletingCaption();

// Why 取消 is greyed: "删除原文件时不能取消" among the deletes, else
// "此时不能取消".
QString cannotStopText(bool deleting);

} // namespace progresstexts
