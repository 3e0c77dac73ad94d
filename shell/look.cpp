/*
 * Gives the application one dark style and palette, and lets a single widget have its own text
 * colour on top of it. Both functions leave disabled text distinct from enabled text.
 */
#include "shell/look.h"

#include <QApplication>
#include <QColor>
#include <QPalette>
#include <QWidget>
#include <QStyleFactory>
#include <QToolTip>

namespace kestrel {

void ApplyLook(QApplication& app) {
  // create returns null if the style is not available; the current style then stays and just the
  // colours change.
  if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) app.setStyle(fusion);
  QPalette p;
  p.setColor(QPalette::Window, QColor(30, 30, 30));
  p.setColor(QPalette::WindowText, QColor(200, 200, 200));
  p.setColor(QPalette::Base, QColor(0, 0, 0));
  p.setColor(QPalette::AlternateBase, QColor(30, 30, 30));
  p.setColor(QPalette::Text, QColor(200, 200, 200));
  p.setColor(QPalette::Button, QColor(45, 45, 45));
  p.setColor(QPalette::ButtonText, QColor(220, 220, 220));
  p.setColor(QPalette::Light, QColor(90, 90, 90));
  p.setColor(QPalette::Midlight, QColor(70, 70, 70));
  p.setColor(QPalette::Mid, QColor(50, 50, 50));
  p.setColor(QPalette::Dark, QColor(20, 20, 20));
  p.setColor(QPalette::Shadow, QColor(0, 0, 0));
  p.setColor(QPalette::Highlight, QColor(85, 170, 255));
  p.setColor(QPalette::HighlightedText, QColor(0, 0, 0));
  p.setColor(QPalette::ToolTipBase, QColor(30, 30, 30));
  p.setColor(QPalette::ToolTipText, QColor(230, 230, 230));
  p.setColor(QPalette::Link, QColor(85, 170, 255));
  // setColor without a group fills the disabled group too, so the dimmed colour must be set after
  // the lines above.
  for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
    p.setColor(QPalette::Disabled, role, QColor(100, 100, 100));
  app.setPalette(p);
  // Tooltips have a palette of their own.
  QToolTip::setPalette(p);
}

void SetTextColour(QWidget* widget, const QColor& colour) {
  QPalette palette = widget->palette();
  // Labels, buttons and text views draw with different roles, so all three are set.
  for (const auto group : {QPalette::Active, QPalette::Inactive})
    for (const auto role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text})
      palette.setColor(group, role, colour);
  widget->setPalette(palette);
}

}  // namespace kestrel
