#pragma once

#include "ops/Preview.h"

#include <QString>
#include <QStringList>

#include <cstddef>
#include <string>

namespace platform {
class CodePage;
}

// What a preview says of a run before it is made: the folder it works in,
// the titles of its columns, what each row comes to, the line that sums it
// up, and how many rows are ticked. Names are bytes in `codePage`.
namespace previewtexts {

// "目录：" and the folder (runtexts::folderText).
QString folderLine(const std::string &directory, const platform::CodePage &codePage);

// "原名称", "新名称", "结果": the columns' titles, in their order.
QStringList columnTitles();

// What the run would do to the list's row `row`: "将重命名", "将复制",
// "将复制，原文件保留", "将生成新名称，原文件保留", "不会执行", "不修改", or
// the refusal's text (with what holds the new name that is taken), after
// "在此停止：" where the run stops.
QString resultText(const ops::Preview &preview, std::size_t row, const platform::CodePage &codePage);

// The line that sums the run up: how many rows come to each result, where
// it stops, or why it would not start.
QString summaryText(const ops::Preview &preview);

// "共 N 个文件", and "，已勾选 K 个" while some are unticked.
QString countText(const ops::Preview &preview);

} // namespace previewtexts
