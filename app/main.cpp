/*
 * Registers the built-in pictures, then hands the arguments to the application.
 */
#include <QtGlobal>

#include "app/CVeskDriveImage.h"

int main(int argc, char** argv) {
    Q_INIT_RESOURCE(pictures);
    vesk::app::CVeskDriveImage application;
    return application.run(argc, argv);
}
