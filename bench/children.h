#pragma once

// The measurements that run in a process of their own, started by the benchmark with
// --child=NAME, so that one case's memory and state never mix with another's. Each prints one
// line "RESULT {json}" on standard output.

#include <QHash>
#include <QJsonObject>
#include <QString>

namespace bench {

using Options = QHash<QString, QString>;

void emitResult(const QJsonObject &result);

// --child=editor: the real main window; --child=baseline: a plain QPlainTextEdit.
// Options: file, out (where saves go), runs, budget; the baseline also width and height.
int runEditorChild(int argc, char **argv, const Options &options, bool baseline);
// --child=convert: the file format's conversions on generated text. Options: megabytes, runs.
int runConvertChild(const Options &options);
// --child=idle: the real main window left alone. Options: seconds.
int runIdleChild(int argc, char **argv, const Options &options);
// --child=limits: read(), malloc + read(), write + fsync and memcpy of a file. Options: file, runs.
int runLimitsChild(const Options &options);
// --child=stretches: a save of a file with one edit, its unchanged stretches copied by the
// kernel, against the same bytes written from memory. Options: file, runs, edit (insert,
// replace, append).
int runStretchesChild(const Options &options);
// --child=edits: scattered inserts into 10 MB of lines. Options: edits (text store alone),
// view-edits (a shown text view).
int runEditsChild(int argc, char **argv, const Options &options);

// --child=cycles: the real main window opens and saves a file again and again; resident
// memory and heap after each cycle. Options: file, out, cycles, from (the first cycle the
// growth is taken from).
int runCyclesChild(int argc, char **argv, const Options &options);

// --child=open: opening large files in the real main window, beside read() and mmap of the
// same bytes. Options: small, big, huge (comma-separated), runs.
int runOpenChild(int argc, char **argv, const Options &options);

} // namespace bench
