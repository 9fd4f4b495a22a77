#include "app/Application.h"
#include "app/MainForm.h"
#include "app/MessageBoxes.h"
#include "app/Messages.h"
#include "app/Startup.h"
#include "store/ShareDM.h"

#include <clocale>

int main(int argc, char *argv[])
{
    // Names and texts are in the locale's character set; the code page is
    // read from it.
    std::setlocale(LC_ALL, "");
    TApplication app(argc, argv);
    ModalMessages boxes;
    setMessages(&boxes);
    showFailureNoticesAsMessages();
    // `namelot DIR`, as a file manager starts it for a folder: Qt has taken
    // its own options out of argv by now, and the path stays the bytes it is.
    std::optional<std::string> directory;
    if (argc > 1)
        directory = argv[1];
    return runProgram(app, defaultModules, directory);
}
