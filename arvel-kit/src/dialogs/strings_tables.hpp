/*
 * Declares one string record per language; extern gives these constants external linkage, so every
 * file that includes them refers to the same objects.
 */
#pragma once

#include "arvel_kit/dialogs/strings.hpp"

namespace arvel_kit::dialogs::dialog_tables {

extern const DialogStrings EN;
extern const DialogStrings ZH_CN;
extern const DialogStrings ZH_HANT;
extern const DialogStrings JA;
extern const DialogStrings KO;
extern const DialogStrings DE;
extern const DialogStrings FR;
extern const DialogStrings ES;
extern const DialogStrings PT;
extern const DialogStrings RU;

}  // namespace arvel_kit::dialogs::dialog_tables
