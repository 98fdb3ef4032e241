// The "Captures" page's list as searched and filtered, with its selection; it follows the search (after a short
// pause for typing), the filter, other windows' changes and the window's focus.

import type { RefObject } from "preact";
import { useEffect, useMemo, useRef, useState } from "preact/hooks";
import { errorText } from "../../native/bridge";
import { openDatabase } from "../../native/database";
import { onEvent } from "../../native/events";
import { listCaptures, type Capture } from "../../store/captures";
import type { DatabaseHandle } from "../../store/database";
import { inListOrder, keepSelection, type Filter, type Selection } from "./timeline";

const SEARCH_DELAY_MS = 120;

/** A request to select one capture; a new object each time, so the same id can be asked for twice. */
export interface SelectRequest {
  id: number;
}

export interface CaptureList {
  db: DatabaseHandle | null;
  /** The listed captures, newest first; null until the first load. */
  captures: Capture[] | null;
  ids: number[];
  search: string;
  setSearch: (text: string) => void;
  filter: Filter;
  setFilter: (filter: Filter) => void;
  selection: Selection;
  setSelection: (change: Selection | ((current: Selection) => Selection)) => void;
  /** The selected captures in list order. */
  selected: Capture[];
  selectedIds: number[];
  loadError: string | null;
  /** Reloads the list; `choose` picks the selection from the new list (default: keep what is still listed). */
  reload: (choose?: (list: number[]) => number[]) => Promise<boolean>;
  /** The capture to scroll into view once the list has been drawn. */
  scrollTo: RefObject<number | null>;
  /** The latest values, for handlers attached once. */
  latest: () => { db: DatabaseHandle | null; ids: number[]; selection: Selection };
}

/** The list follows the search (after a short pause for typing), the filter, other windows' changes and focus. */
export function useCaptureList(select: SelectRequest | null): CaptureList {
  const [db, setDb] = useState<DatabaseHandle | null>(null);
  const [captures, setCaptures] = useState<Capture[] | null>(null);
  const [search, setSearch] = useState("");
  const [filter, setFilter] = useState<Filter>("all");
  const [selection, setSelection] = useState<Selection>(() =>
    select ? { ids: [select.id], anchor: select.id } : { ids: [], anchor: null },
  );
  const [loadError, setLoadError] = useState<string | null>(null);
  const loads = useRef(0);
  const scrollTo = useRef<number | null>(select?.id ?? null);

  const ids = useMemo(() => (captures ?? []).map((capture) => capture.id), [captures]);
  const live = useRef({ db, ids, search, filter, selection });
  live.current = { db, ids, search, filter, selection };

  const load = async (choose?: (list: number[]) => number[]): Promise<boolean> => {
    const { db: handle, search: text, filter: shown } = live.current;
    if (!handle) return false;
    const ticket = ++loads.current;
    try {
      const list = await listCaptures(handle, { search: text, pinned: shown === "pinned" });
      if (ticket !== loads.current) return false;
      const listed = list.map((capture) => capture.id);
      setCaptures(list);
      setLoadError(null);
      setSelection((current) => {
        const next = choose ? choose(listed) : keepSelection(listed, current.ids);
        return { ids: next, anchor: choose ? (next[0] ?? null) : current.anchor };
      });
      return true;
    } catch (failure) {
      if (ticket === loads.current) setLoadError(errorText(failure));
      return false;
    }
  };
  const loadRef = useRef(load);
  loadRef.current = load;
  const reload = (choose?: (list: number[]) => number[]) => loadRef.current(choose);

  useEffect(() => {
    let mounted = true;
    openDatabase().then(
      (handle) => {
        if (mounted) setDb(handle);
      },
      (failure: unknown) => {
        if (mounted) setLoadError(errorText(failure));
      },
    );
    return () => {
      mounted = false;
    };
  }, []);

  // An empty search shows everything at once.
  useEffect(() => {
    if (!db) return;
    if (search === "") {
      void reload();
      return;
    }
    const timer = setTimeout(() => void reload(), SEARCH_DELAY_MS);
    return () => clearTimeout(timer);
  }, [db, search, filter]);

  useEffect(() => {
    const again = () => void reload();
    const stop = onEvent("captures-changed", again);
    window.addEventListener("focus", again);
    return () => {
      stop();
      window.removeEventListener("focus", again);
    };
  }, []);

  // A new `select` from the sub-route replaces the selection.
  const firstSelect = useRef(select);
  useEffect(() => {
    if (!select || select === firstSelect.current) return;
    setSelection({ ids: [select.id], anchor: select.id });
    scrollTo.current = select.id;
    void reload((list) => keepSelection(list, [select.id]));
  }, [select]);

  useEffect(() => {
    const target = scrollTo.current;
    if (target === null || captures === null) return;
    scrollTo.current = null;
    document.getElementById(`capture-${target}`)?.scrollIntoView({ block: "nearest" });
  });

  const selectedIds = useMemo(() => inListOrder(ids, selection.ids), [ids, selection.ids]);
  const selected = useMemo(() => {
    const byId = new Map((captures ?? []).map((capture) => [capture.id, capture]));
    return selectedIds.map((id) => byId.get(id)!);
  }, [captures, selectedIds]);

  return {
    db,
    captures,
    ids,
    search,
    setSearch,
    filter,
    setFilter,
    selection,
    setSelection,
    selected,
    selectedIds,
    loadError,
    reload,
    scrollTo,
    latest: () => live.current,
  };
}
