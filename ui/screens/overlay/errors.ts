// The error card of a failed reading: two known failures get their own words, anything else shows its own text.

import { errorText } from "../../native/bridge";
import { NoTextError } from "../../structure/errors";

export interface ErrorCard {
  headline: string;
  sentence: string;
}

const NO_TEXT_MESSAGE = "No text found in this selection";
const STRUCTURE_FAILED_MESSAGE = "Couldn't structure this capture. Nothing was copied.";

export const SCREEN_FAILURE_HEADLINE = "Couldn't see the screen";

export function readingFailureCard(error: unknown): ErrorCard {
  const text = errorText(error);
  if (error instanceof NoTextError || text === NO_TEXT_MESSAGE) {
    return {
      headline: "No text found here",
      sentence: "Try a larger area, or one where the text is sharper. Nothing was copied.",
    };
  }
  if (text === STRUCTURE_FAILED_MESSAGE) {
    return {
      headline: "Couldn't lay this out",
      sentence:
        "The text was read but its layout didn't check out twice in a row. Try a smaller area. Nothing was copied.",
    };
  }
  return { headline: "Couldn't read this area", sentence: text };
}

export function screenFailureCard(error: unknown): ErrorCard {
  return { headline: SCREEN_FAILURE_HEADLINE, sentence: errorText(error) };
}
