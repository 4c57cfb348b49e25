/*
 * Hands runProgram a callback that sets the title and creates Form1.
 */
#include "main.h"
#include "shell/application.h"

int main(int argc, char **argv)
{
    return corvalen::runProgram(argc, argv, [](corvalen::Application &app) {
        app.setTitle(QStringLiteral("Corvalen"));
        app.createForm(Form1);
    });
}
