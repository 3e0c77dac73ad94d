/*
 * Copies a control's properties out to lines of text and sets them on another control of the same
 * class. A value is streamed as a QVariant and wrapped in Base64, so it can hold neither a line
 * break nor the " = " that splits name from value. The first line ends in the class name, which is
 * checked before the control is touched. Combo box items are not properties and get lines of their
 * own.
 */
#include "shell/control_text.h"

#include <QBuffer>
#include <QComboBox>
#include <QDataStream>
#include <QIcon>
#include <QMetaProperty>
#include <QStringList>
#include <QWidget>
#include <stdexcept>

namespace kestrel {
namespace {

// Settings a copy does not take over: whether it shows is its owner's business.
bool Skipped(const char* name) { return qstrcmp(name, "visible") == 0; }

QString Encode(const QVariant& value) {
  QByteArray bytes;
  QDataStream out(&bytes, QIODevice::WriteOnly);
  // The byte layout of a streamed QVariant depends on this version, so Decode has to set the same
  // one.
  out.setVersion(QDataStream::Qt_6_0);
  out << value;
  return QString::fromLatin1(bytes.toBase64());
}

QVariant Decode(const QString& text) {
  const auto decoded =
      QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded) throw std::invalid_argument("unreadable control setting");
  const QByteArray bytes = *decoded;
  QDataStream in(bytes);
  in.setVersion(QDataStream::Qt_6_0);
  QVariant value;
  in >> value;
  // Valid Base64 can still hold too few bytes for a QVariant; the stream reports that only through
  // its status.
  if (in.status() != QDataStream::Ok) throw std::invalid_argument("unreadable control setting");
  return value;
}

}  // namespace

QString ControlToText(const QWidget& control) {
  QStringList lines;
  const QMetaObject* meta = control.metaObject();
  lines << QStringLiteral("object %1: %2").arg(control.objectName(), QLatin1String(meta->className()));
  for (int i = 0; i < meta->propertyCount(); ++i) {
    const QMetaProperty property = meta->property(i);
    if (!property.isReadable() || !property.isWritable() || !property.isStored() ||
        Skipped(property.name()))
      continue;
    const QVariant value = property.read(&control);
    if (!value.isValid()) continue;
    lines << QStringLiteral("  %1 = %2").arg(QLatin1String(property.name()), Encode(value));
  }
  if (const auto* combo = qobject_cast<const QComboBox*>(&control)) {
    for (int i = 0; i < combo->count(); ++i) {
      const QVariantList item{combo->itemText(i), combo->itemIcon(i), combo->itemData(i)};
      lines << QStringLiteral("  item = %1").arg(Encode(item));
    }
    lines << QStringLiteral("  currentIndex = %1").arg(Encode(combo->currentIndex()));
  }
  lines << QStringLiteral("end");
  return lines.join(QLatin1Char('\n'));
}

void TextToControl(QWidget& control, const QString& text) {
  const QStringList lines = text.split(QLatin1Char('\n'));
  const QString class_name = QLatin1String(control.metaObject()->className());
  if (lines.size() < 2 || !lines.front().startsWith(QStringLiteral("object ")) ||
      lines.back() != QLatin1String("end"))
    throw std::invalid_argument("not a control text");
  if (!lines.front().endsWith(QStringLiteral(": ") + class_name))
    throw std::invalid_argument("control text of another class");
  auto* combo = qobject_cast<QComboBox*>(&control);
  // The text brings its own items; without this they would be added behind the ones already there.
  if (combo) combo->clear();
  QVariant current_index;
  for (qsizetype i = 1; i + 1 < lines.size(); ++i) {
    const QString line = lines[i].trimmed();
    const qsizetype eq = line.indexOf(QStringLiteral(" = "));
    if (eq < 0) throw std::invalid_argument("not a control text");
    const QString name = line.left(eq);
    // For "enabled = AAAA" the separator is at 7, so the name is the first 7 characters and the
    // value starts at 10.
    const QVariant value = Decode(line.mid(eq + 3));
    if (combo && name == QLatin1String("item")) {
      const QVariantList item = value.toList();
      if (item.size() == 3)
        combo->addItem(item[1].value<QIcon>(), item[0].toString(), item[2]);
      continue;
    }
    if (combo && name == QLatin1String("currentIndex")) {
      current_index = value;  // once the items are there
      continue;
    }
    control.setProperty(name.toLatin1().constData(), value);
  }
  // Adding items can move the current index by itself, so the stored one is set last.
  if (combo && current_index.isValid()) combo->setCurrentIndex(current_index.toInt());
}

}  // namespace kestrel
