#pragma once

class TDbEng;

// The visit summaries (KAYNTITUNTI, KAYNTIKUU) are kept by the database itself: the card readers
// of the family write TILASTO without this program, so a trigger on TILASTO adds each inserted
// row, takes each deleted one away and does both for an update. A summary row holds the visits
// (TapVara, null as 1) and the visit rows of its group, and goes when its last row goes, so the
// summaries always equal a count over TILASTO. Null text in a visit row counts as the empty text.
//
// KAYNTIVIIM also holds a customer's visits in the span of CountedDays days that ends with the
// last visit day: the list of customers who have stopped coming counts visits in a span of that
// length ending on or after that day, so a customer with fewer visits there cannot reach its
// rule and is passed over without reading the days.
//
// On PostgreSQL the trigger function runs with its owner's rights (SECURITY DEFINER, with a fixed
// search_path), so a reader's role that may only insert into TILASTO still inserts.
namespace visitsummary {

// 26 weeks.
constexpr int CountedDays = 182;

// Creates the triggers where they are missing and then fills the summaries from the rows already
// in TILASTO; where they exist, changes nothing. Run inside the caller's transaction (migrate).
// Raises EDatabaseError.
void install(TDbEng& db);

// Counts the summaries again from TILASTO (a repair). Raises EDatabaseError.
void refill(TDbEng& db);

// For loading many visit rows at once (demo data), in one transaction: pause() stops the
// triggers, resume() starts them again and counts the summaries anew.
void pause(TDbEng& db);
void resume(TDbEng& db);

} // namespace visitsummary
