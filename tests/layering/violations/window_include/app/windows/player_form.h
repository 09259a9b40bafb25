/*
 * Declares the player window as a form with no members of its own.
 */
#pragma once
class TFrmWavFile : public TForm {};
