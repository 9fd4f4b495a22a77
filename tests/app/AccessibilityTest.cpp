/*
 * Checks through Qt's accessibility layer that the main window's controls expose names and roles
 * to assistive tools. One test pins each known control to its expected name and role, and ties
 * each edit box's name to its label's text. The other walks the window's direct children, requires
 * a non-blank name for each, and checks the window's own name.
 */
#include "app/DBGrid.h"
#include "app/MainForm.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleInterface>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

namespace {

// The name a screen reader or an automation tool is given for a widget.
QString accessibleName(QWidget *widget)
{
    // A widget with no interface yields an empty name, so the comparison fails instead of
    // dereferencing null.
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(widget);
    return iface ? iface->text(QAccessible::Name) : QString();
}

TEST(AccessibilityTest, EveryControlIsNamedForAssistiveTools)
{
    TFormMain form(platform::CodePage::byName("UTF-8"));
    struct Case {
        QWidget *widget;
        QString name;
        QAccessible::Role role;
    };
    const std::vector<Case> cases = {
        {form.Edit1, QStringLiteral("目录范围："), QAccessible::EditableText},
        {form.Edit2, QStringLiteral("目标字符："), QAccessible::EditableText},
        {form.Edit3, QStringLiteral("改为："), QAccessible::EditableText},
        {form.Button1, QStringLiteral("选择目录"), QAccessible::Button},
        {form.CheckBox1, QStringLiteral("修改后删除原文件"), QAccessible::CheckBox},
        {form.SpeedButton1, QStringLiteral("搜索文件"), QAccessible::Button},
        {form.SpeedButton2, QStringLiteral("修改文件"), QAccessible::Button},
        {form.DBGridEh1, QStringLiteral("文件列表"), QAccessible::Table},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.widget->objectName().toStdString());
        EXPECT_EQ(accessibleName(c.widget), c.name);
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(c.widget);
        // ASSERT ends the test at the first widget without an interface, since role() would
        // otherwise be called on null.
        ASSERT_NE(iface, nullptr);
        EXPECT_EQ(iface->role(), c.role);
    }
    // Each edit box's name is its label's text, whatever the label says.
    EXPECT_EQ(accessibleName(form.Edit1), form.Label1->text());
    EXPECT_EQ(accessibleName(form.Edit2), form.Label2->text());
    EXPECT_EQ(accessibleName(form.Edit3), form.Label3->text());
}

// A control added later without a name would be invisible to a screen reader.
TEST(AccessibilityTest, NoControlOfTheWindowIsUnnamed)
{
    TFormMain form(platform::CodePage::byName("UTF-8"));
    // Only direct children are walked: controls nested inside another child widget are not checked
    // here.
    const auto children = form.findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
    ASSERT_FALSE(children.isEmpty());
    for (QWidget *w : children) {
        SCOPED_TRACE(w->objectName().toStdString());
        EXPECT_FALSE(accessibleName(w).trimmed().isEmpty());
    }
    EXPECT_EQ(accessibleName(&form), QStringLiteral("澜岳文件名称批量修改器"));
}

} // namespace
