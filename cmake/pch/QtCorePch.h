// Qt Core headers, for targets that link Qt Core but no widgets.
#pragma once
#include "StdPch.h"
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QThread>
#include <QTimer>
