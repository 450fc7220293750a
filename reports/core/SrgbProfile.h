#pragma once

#include <QByteArrayView>

namespace orvan::reports {

// The sRGB colour profile that archivable PDF files name as their output intent, built in
// from the sRGB.icc of Debian's icc-profiles-free, so that nothing is read at run time.
QByteArrayView srgbProfile();

} // namespace orvan::reports
