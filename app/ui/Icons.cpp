/*
 * Both functions return a null QIcon, which holds no picture.
 */
#include "Icons.h"

namespace orvan::ui {

QIcon programIcon()
{
    return {};
}

QIcon dialogIcon()
{
    return {};
}

} // namespace orvan::ui
