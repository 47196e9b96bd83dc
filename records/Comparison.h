// Before and after: puts the result of each control in an earlier test next to the same control
// now, for the cards, the picture and the report. Pure functions of records; any thread.
#pragma once

#include "analysis/RecordTypes.h"

#include <string>
#include <vector>

namespace kw
{

/** Fills the comparison fields of one record from the earlier test: the control with the same
    key, else the one with the same identifier on a device of the same device key (as a layout
    matches controls), else the one control with the same channel, kind and number under
    another device name. With none, or with two or more such candidates, the record reads "not
    in that test"; a control that test's layout had but that never sent anything reads "not
    tested". */
void markBefore (ControlRecord& record, const TestRecord& earlier);

/** markBefore on every record of the list, in order. */
void markBeforeAll (std::vector<ControlRecord>& records, const TestRecord& earlier);

/** The text of the window's comparison banner for an earlier test. */
std::string compareBannerText (const TestRecord& before);

/** The notice shown when a saved test becomes the "before". */
std::string comparingNoticeText (const TestRecord& before);

} // namespace kw
