#include "update_kit/appimage.hpp"
