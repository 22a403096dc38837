// Hides the middle of a phone number wherever an account name is shown.
#pragma once

#include <QString>

namespace tramelo::app {

// An 11-digit name keeps its first 3 and last 4 digits with "*****" between;
// any other name comes back unchanged.
QString mask_username(const QString& name);

}  // namespace tramelo::app
