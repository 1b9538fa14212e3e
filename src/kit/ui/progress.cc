/*
 * Progress stores its value and bounds as given. Each setter invalidates the control, and
 * GetFraction works out the drawn share when it is read.
 */
#include "kit/ui/progress.h"

#include <algorithm>

#include "kit/ui/attribute_util.h"

namespace ui {

void Progress::SetValue(double value) {
  value_ = value;
  Invalidate();
}

void Progress::SetMinValue(int min) {
  min_ = min;
  Invalidate();
}

void Progress::SetMaxValue(int max) {
  max_ = max;
  Invalidate();
}

double Progress::GetFraction() const {
  if (max_ <= min_) return 0;
  // With min 0 and max 200, a value of 50 gives 0.25 and a value of 250 is clamped to 1.
  return std::clamp((value_ - min_) / (max_ - min_), 0.0, 1.0);
}

void Progress::SetAttribute(const std::wstring& name, const std::wstring& value) {
  if (name == L"value") {
    // Skin values pass through ParseInt, so only SetValue gives fractional progress.
    SetValue(ParseInt(value));
  } else if (name == L"min") {
    SetMinValue(ParseInt(value));
  } else if (name == L"max") {
    SetMaxValue(ParseInt(value));
  } else if (name == L"horizontal") {
    horizontal_ = ParseBool(value);
  } else if (name == L"progresscolor") {
    progress_color_ = ParseColor(value);
  } else if (name == L"progressimage") {
    progress_image_ = ParseImageFile(value);
  } else {
    Label::SetAttribute(name, value);
  }
}

}  // namespace ui
