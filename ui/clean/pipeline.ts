// The cleaning pipeline: passages out of the tree, hiding (A), company terms (B) and rewriting (C) always in that
// order, then the changed passages written back into a copy of the tree. The original parts are never changed.

import { getCapture, setCleaned, type Capture, type CleanedVersion, type CleaningReport } from "../store/captures";
import type { DatabaseHandle } from "../store/database";
import type { CleanerId } from "../store/settings";
import { countWords } from "../structure/text";
import type { Part } from "../structure/tree";
import { findAllCompanyTerms, maskTermContacts, type CompanyTerms } from "./company";
import { findingTasks, hideDetails } from "./hiding";
import {
  applyPassages,
  batchPassages,
  collectPassages,
  usablePassages,
  type CurrentPassage,
  type Passage,
  type WorkingTexts,
} from "./passages";
import { matchCase, replaceTerms } from "./placeholders";
import { CleanAbortedError } from "./errors";
import { changeRatio, rewritePassages, rewritingCleaner, type RewriteOptions } from "./rewrite";
import { CleaningSession, type CleanOptions } from "./session";

export interface CleanedParts {
  parts: Part[];
  report: CleaningReport;
}

const REWRITERS: readonly CleanerId[] = ["company", "tone", "reword"];

/** Usable passages worth rewriting: no code, and no heading or cell too short to reword. */
export function rewriteCandidates(usable: readonly CurrentPassage[]): CurrentPassage[] {
  return usable.filter(
    (passage) =>
      passage.kind !== "code" &&
      !((passage.kind === "heading" || passage.kind === "cell") && countWords(passage.text) < 4),
  );
}

/** The steps a cleaning expects before it starts; it grows when extra requests become necessary. */
export function expectedSteps(
  passages: readonly Passage[],
  texts: WorkingTexts,
  cleaners: readonly CleanerId[],
): number {
  const usable = usablePassages(passages, texts);
  let steps = findingTasks(cleaners).length * batchPassages(usable).length;
  if (cleaners.includes("company")) {
    steps += 2 * batchPassages(usable.filter((passage) => passage.kind !== "code")).length;
  }
  if (cleaners.some((id) => REWRITERS.includes(id))) steps += batchPassages(rewriteCandidates(usable)).length;
  return steps;
}

function currentTexts(passages: readonly Passage[], texts: WorkingTexts): string[] {
  return passages.map((passage) => texts.get(passage.id) ?? passage.text);
}

async function hidingPhase(
  session: CleaningSession,
  passages: readonly Passage[],
  texts: WorkingTexts,
  cleaners: readonly CleanerId[],
  report: CleaningReport,
): Promise<void> {
  session.report(cleaners.includes("secrets") ? "secrets" : "personal");
  const hidden = await hideDetails(texts, usablePassages(passages, texts), cleaners, {
    ask: session.ask,
    switchTo: (cleaner) => {
      if (cleaner !== session.cleaner) session.report(cleaner);
    },
    grow: (count) => session.grow(count),
    done: () => session.done(),
    step: () => session.step(),
  });
  for (const [id, text] of hidden.texts) texts.set(id, text);
  report.replaced = hidden.replaced;
}

async function companyPhase(
  session: CleaningSession,
  passages: readonly Passage[],
  texts: WorkingTexts,
  report: CleaningReport,
): Promise<CompanyTerms> {
  session.report("company");
  const batches = batchPassages(usablePassages(passages, texts).filter((passage) => passage.kind !== "code"));
  const headers = passages
    .filter((passage) => passage.kind === "cell" && passage.at.row === 0)
    .map((passage) => texts.get(passage.id) ?? passage.text);
  const terms = await findAllCompanyTerms(batches, headers, currentTexts(passages, texts), {
    ask: session.ask,
    step: () => session.step(),
  });
  for (const passage of passages) {
    const old = texts.get(passage.id) ?? passage.text;
    texts.set(passage.id, maskTermContacts(matchCase(old, replaceTerms(old, terms)), terms.keys()));
  }
  report.terms = terms.size;
  return terms;
}

async function rewritingPhase(
  session: CleaningSession,
  passages: readonly Passage[],
  texts: WorkingTexts,
  options: RewriteOptions,
  report: CleaningReport,
): Promise<void> {
  session.report(rewritingCleaner(options));
  let weighted = 0;
  let words = 0;
  for (const batch of batchPassages(rewriteCandidates(usablePassages(passages, texts)))) {
    const accepted = await rewritePassages(batch, options, session.ask, session);
    for (const passage of batch) {
      const text = accepted.get(passage.id) ?? passage.text;
      const count = countWords(passage.text);
      if (options.reword && count >= 8) {
        words += count;
        weighted += changeRatio(passage.text, text) * count;
      }
      if (text !== passage.text) report.rewritten += 1;
      texts.set(passage.id, text);
    }
    session.step();
  }
  if (options.reword && words > 0) report.changed = weighted / words;
}

/**
 * Cleans a copy of the parts with the given cleaners and reports what changed. The cleaners run in catalogue phases
 * whatever order they are given in; the report lists them as given.
 */
export async function cleanParts(
  parts: readonly Part[],
  cleaners: readonly CleanerId[],
  options: CleanOptions,
): Promise<CleanedParts> {
  const passages = collectPassages(parts);
  const texts: WorkingTexts = new Map(passages.map((passage) => [passage.id, passage.text]));
  const report: CleaningReport = { cleaners: [...cleaners], replaced: {}, terms: 0, rewritten: 0, changed: null };
  const session = new CleaningSession(options, cleaners[0] ?? "secrets", expectedSteps(passages, texts, cleaners));
  if (cleaners.includes("secrets") || cleaners.includes("personal")) {
    await hidingPhase(session, passages, texts, cleaners, report);
  }
  let banned: string[] = [];
  if (cleaners.includes("company")) banned = [...(await companyPhase(session, passages, texts, report)).keys()];
  if (cleaners.some((id) => REWRITERS.includes(id))) {
    const options: RewriteOptions = {
      company: cleaners.includes("company"),
      tone: cleaners.includes("tone"),
      reword: cleaners.includes("reword"),
      banned,
    };
    await rewritingPhase(session, passages, texts, options, report);
  }
  return { parts: applyPassages(parts, passages, texts), report };
}

export interface CleanCaptureOptions extends CleanOptions {
  /** The clock for the cleaned version's time. */
  now?: () => Date;
}

/**
 * Cleans a stored capture's original parts (never an earlier cleaned version) and stores the result beside them.
 * No cleaner removes the cleaned version. A failed or stopped cleaning stores nothing, so an earlier version stays.
 */
export async function cleanCapture(
  db: DatabaseHandle,
  capture: Capture,
  cleaners: readonly CleanerId[],
  options: CleanCaptureOptions,
): Promise<Capture> {
  if (cleaners.length === 0) {
    await setCleaned(db, capture.id, null);
    return { ...capture, cleaned: null };
  }
  const { parts, report } = await cleanParts(capture.parts, cleaners, options);
  const cleaned: CleanedVersion = {
    cleaners: [...cleaners],
    parts,
    report,
    at: (options.now?.() ?? new Date()).toISOString(),
  };
  // A stop that came after the last model answer still means the user does not want the result.
  if (options.signal?.aborted) throw new CleanAbortedError();
  await setCleaned(db, capture.id, cleaned);
  try {
    return (await getCapture(db, capture.id)) ?? { ...capture, cleaned };
  } catch {
    return { ...capture, cleaned };
  }
}
