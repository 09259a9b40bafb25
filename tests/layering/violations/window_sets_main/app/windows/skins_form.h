/*
 * Declares the skins chooser window as a form with no members of its own.
 */
#pragma once
class TfSkins : public TForm {};
