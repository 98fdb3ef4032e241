// The cleaners a user can choose, in the order they are listed, stored and applied.

import type { CleanerId } from "../store/settings";

export interface CleanerInfo {
  id: CleanerId;
  label: string;
  /** One sentence under the label saying what the cleaner changes. */
  detail: string;
  /** Shown while the cleaner works. */
  working: string;
}

export const cleanerCatalogue: readonly CleanerInfo[] = [
  {
    id: "secrets",
    label: "Hide secrets",
    detail: "Passwords, API keys, tokens, private keys and connection strings become labelled blanks.",
    working: "Hiding secrets",
  },
  {
    id: "personal",
    label: "Hide personal details",
    detail:
      "Names, emails, phone numbers, addresses and ID numbers. The same person gets the same stand-in throughout.",
    working: "Hiding personal details",
  },
  {
    id: "company",
    label: "Make it about any company",
    detail:
      "Names, customers, figures, dates and plans are swapped for generic ones. The story stays, the specifics go.",
    working: "Making it about any company",
  },
  {
    id: "tone",
    label: "Sound less like AI",
    detail: "Rewrites stock phrases, em dashes and the even rhythm that machine-written text tends to have.",
    working: "Making it sound less like AI",
  },
  {
    id: "reword",
    label: "Reword",
    detail: "Changes at least one word in ten in every passage, keeping the meaning, names, numbers and terms.",
    working: "Rewording",
  },
];
