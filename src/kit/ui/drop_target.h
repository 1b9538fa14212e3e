// What a window does with drags from any program (files, text, links) that pass over it.
// A window registers one with Window::RegisterDragDrop; its view reports the drag. UI
// thread only.
#pragma once

namespace ui {

class DropTarget {
 public:
  // Effects of a drag, as flags: what the source proposes and what the window would do.
  enum Effect { kEffectNone = 0, kEffectCopy = 1, kEffectMove = 2, kEffectLink = 4 };

  virtual ~DropTarget() = default;
  // A drag entered the window; answers the effect the window shows for it.
  virtual int DragEnter(int proposed) = 0;
  // The drag moved over the window; answers the effect shown.
  virtual int DragOver(int proposed) = 0;
  // The drag left the window, or was given up.
  virtual void DragLeave() = 0;
  // The drag was dropped on the window: true only when the window took the data, so that
  // the source never gives up (moves away) data nobody took.
  virtual bool Drop(int proposed) = 0;
};

}  // namespace ui
