#pragma once

#include "report/production_record.h"

// A record of this command with its identity filled in: the command's run
// id (made once, at random), the next sequence number, the host, this
// tool's version and the time now as its end.
ProductionRecord NextRecord();

// The image as a record names it: an absolute path, so that records of one
// image from stations started in different folders agree.
std::string AbsoluteImagePath(const std::string& image);
