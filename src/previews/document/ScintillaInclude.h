#pragma once
// QScintilla's headers use the `signals`/`slots` keywords, which this build turns off.

#define signals Q_SIGNALS
#define slots Q_SLOTS
#include <Qsci/qsciscintilla.h>
#undef signals
#undef slots
