#pragma once

#include <string_view>

#include "download_owner.h"
#include "wire_constants.h"

// Replaces the owner's whole status line.
void SetStatus(IDownloadOwner* owner, std::string_view text);

// Ends the job as stopped: clears the stop flag, shows "User Stop!".
void ReportStop(IDownloadOwner* owner);

// Opens the port from the link settings and wakes the loader. 0 when it
// answered, 1 when it never did, 2 when the port did not open or the operator
// stopped. The port stays open whenever it was opened.
int Handshake(IDownloadOwner* owner);

// Sends the owner's image and reports the outcome through the owner only.
// Never closes the port.
void DownloadApp(IDownloadOwner* owner);
