#pragma once

#include "foundation/Product.h"

namespace selvaneamp
{
// The descriptor of this build: the guitar product with compressor and drive.
extern const Product guitarProduct;

juce::AudioProcessorEditor* makeEditor(AmpProcessor& processor);
// Defined with the editor, as makeEditor is: lays the notice of files the project names that are
// not here over the editor, which owns it from then on.
void addMissingFileBanner(juce::AudioProcessorEditor& editor, AmpProcessor& processor);
void addGuitarParameters(const Product& product, juce::AudioProcessorValueTreeState::ParameterLayout& layout);
// The document of the first built-in guitar cabinet; empty when there is none.
juce::String defaultCabinet();
} // namespace selvaneamp
