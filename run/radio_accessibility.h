#pragma once
// Screen readers learn a control's kind from its accessible role. Qt gives a radio button
// that is not auto-exclusive the role of a check box; the test window's radio buttons are
// not, because the run's answers decide which one is checked (none, on a question not yet
// answered), and they are radio buttons all the same.

namespace kelvo {

// Makes every QRadioButton announce itself as a radio button. Installs its accessibility
// factory once; later calls do nothing.
void AnnounceRadioButtonsAsRadioButtons();

}  // namespace kelvo
