/*
 * Masks names of eleven ASCII digits, so 12345678901 is shown as 123*****8901.
 */
#include "app/account/mask_username.h"

namespace tramelo::app {

QString mask_username(const QString& name) {
  if (name.size() != 11) return name;
  for (const QChar c : name)
    if (c < '0' || c > '9') return name;
  return name.left(3) + "*****" + name.right(4);
}

}  // namespace tramelo::app
