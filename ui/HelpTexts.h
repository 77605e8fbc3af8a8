#pragma once
// The texts of Help > About... and Help > Using Quandrel (F1).

#include <QString>

QString AboutText();
QString UsingText();
