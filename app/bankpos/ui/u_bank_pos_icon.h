#pragma once
// The card-terminal page's navigation icon: a card terminal drawn for the
// program, kept as two images in the program's resources.
class QIcon;

// Adds the 24 x 24 image for scale 1 and the 42 x 42 image for scale 1.75
// to AIcon.
void LoadBankPosIcon(QIcon& AIcon);
