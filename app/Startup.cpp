#include "app/Startup.h"

#include "app/Application.h"
#include "app/MainForm.h"
#include "app/Messages.h"
#include "platform/CodePage.h"
#include "store/Connection.h"
#include "store/DataError.h"
#include "store/Dataset.h"
#include "store/ShareDM.h"

#include <QIcon>

#include <sqlite3.h>

std::unique_ptr<TShareDataModule> defaultModules()
{
    if (sqlite3_initialize() != SQLITE_OK)
        throw store::DataError(QStringLiteral("The database engine cannot be initialised"));
    return std::make_unique<TShareDataModule>();
}

int runProgram(TApplication &app, const ModuleFactory &makeModules, const std::optional<std::string> &directory)
{
    Q_INIT_RESOURCE(namelot);
    app.setWindowIcon(QIcon(QStringLiteral(":/sheetpen.svg")));
    std::unique_ptr<TFormMain> form;
    std::unique_ptr<TShareDataModule> modules;
    const bool created = TApplication::guard(
        [&] {
            // The one place that reads the code page from the locale: the window
            // hands it on to everything that shows or reads a name.
            form = std::make_unique<TFormMain>(platform::CodePage::fromLocale());
            modules = makeModules();
            // The window works through the store's module, made after it.
            form->setDataModule(*modules);
            if (directory)
                form->setStartDirectory(*directory);
        },
        [](const QString &text) { messages().showFatal(text); });
    if (!created)
        return 1;
    form->show();
    const int code = app.exec();
    // The window goes first: it works through the store's module until it
    // is gone.
    form.reset();
    modules.reset();
    return code;
}
