/* Descriptor completion; see plugin.h. */
#include <cstring>

#include "runtime/plugin.h"

vt_plugin_info *vt_info_fill(vt_plugin_info *info) {
  if (!info) return info;
  if (!info->id) info->id = "connector";
  // An empty name falls back to the id, which is already defaulted just above.
  if (!info->name || !*info->name) info->name = info->id;
  if (!info->desc) info->desc = "";
  if (!info->kind || !*info->kind) info->kind = "ui";
  if (!info->verified || !*info->verified) info->verified = "mock";
  if (!info->version) info->version = "1.0.0";
  // A negative value means unset, and the default comes from kind, which is filled first so it is
  // never NULL. An unset kind becomes "ui", which gives 1.
  if (info->menus < 0)
    info->menus = (strcmp(info->kind, "ui") == 0 || strcmp(info->kind, "hybrid") == 0) ? 1 : 0;
  return info;
}
