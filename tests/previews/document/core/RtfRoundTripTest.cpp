#include "DocumentDescription.h"
#include "previews/document/core/RtfReader.h"
#include "previews/document/core/RtfWriter.h"

#include <gtest/gtest.h>
