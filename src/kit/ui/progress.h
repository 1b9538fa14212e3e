// A progress bar: value within [min, max], drawn as a filled part of the control.
#pragma once

#include "kit/ui/label.h"

namespace ui {

class Progress : public Label {
 public:
  std::wstring GetType() const override { return L"Progress"; }
  void SetAttribute(const std::wstring& name, const std::wstring& value) override;

  double GetValue() const { return value_; }
  void SetValue(double value);
  int GetMinValue() const { return min_; }
  int GetMaxValue() const { return max_; }
  void SetMinValue(int min);
  void SetMaxValue(int max);
  // Share of the bar that is filled, 0..1 (0 when max <= min).
  double GetFraction() const;
  bool IsHorizontal() const { return horizontal_; }
  UiColor GetProgressColor() const { return progress_color_; }
  const std::wstring& GetProgressImage() const { return progress_image_; }

 private:
  double value_ = 0;
  int min_ = 0;
  int max_ = 100;
  bool horizontal_ = true;
  UiColor progress_color_ = 0xFF2F80ED;
  std::wstring progress_image_;
};

}  // namespace ui
