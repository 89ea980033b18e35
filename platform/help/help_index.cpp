/*
 * Turns the bytes of a help index into a map from context to file name. It stops at the first bad
 * line and returns that line's number with an empty map, so a caller gets either the whole index
 * or none of it.
 */
#include "platform/help/help_index.h"

#include <QByteArray>
#include <QList>
#include <QRegularExpression>
#include <QStringDecoder>

namespace help {

THelpIndex ParseHelpIndex(const QByteArray& text) {
  THelpIndex index;
  const QList<QByteArray> lines = text.split('\n');
  for (int i = 0; i < lines.size(); ++i) {
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The conversion to QString does the decoding, so hasError has to be asked after it. It is
    // asked before comments are skipped, so bad bytes in a comment count too.
    const QString line = QString(utf8(lines[i])).trimmed();
    if (utf8.hasError()) return {{}, i + 1};
    if (line.isEmpty() || line.startsWith('#')) continue;
    const qsizetype blank = line.indexOf(QRegularExpression("\\s"));
    bool number = false;
    // Without a blank, indexOf gives -1 and left(-1) the whole line: "10" parses as a number but
    // is refused for its empty file name.
    const int context = line.left(blank).toInt(&number);
    const QString file = blank < 0 ? QString() : line.mid(blank).trimmed();
    if (!number || file.isEmpty() || index.topics.count(context)) return {{}, i + 1};
    index.topics[context] = file;
  }
  return index;
}

}  // namespace help
