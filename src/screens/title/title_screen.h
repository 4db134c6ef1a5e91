#pragma once
// The graphics title shown once at start: a field of coloured dots, the product name and
// version sliding in from the left in changing colours, and a prompt; one key ends it.

namespace corvane {

// Thrown by ShowTitleScreen when graphics cannot start or a font cannot be selected, after
// " Graphics System Error: ..." has been printed on standard output with the host terminal
// given back; the program then ends with exit status 1.
struct TitleScreenFailed {};

// Returns with the display back in the text mode it found, the key that ended the title
// consumed. A termination signal while it runs ends graphics mode and goes on up.
void ShowTitleScreen();

// The dots: 15000 from the generator seeded with 1958, then 13000 of them replayed from the
// same seed and put back to colour 0 where they still show their own colour.
void DrawStarField(int colours);

// The C library's generator as the title uses it: a value 0 to k - 1, rand() reduced to the
// 15 bits of a 0-32767 generator, times k, divided by 32768, in 32 bits.
int TitleRandom(int k);

}  // namespace corvane
