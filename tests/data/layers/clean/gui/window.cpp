#include <QApplication>
#include <QtWidgets/QWidget>

#include "app/main.h"
