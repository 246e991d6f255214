#pragma once
#include <QFont>

// Tahoma at `pixelSize` where it is installed, else the system's sans serif at the same pixel size.
QFont FormFont(int pixelSize);
