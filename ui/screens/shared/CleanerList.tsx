// One switch per cleaner of the catalogue, with what it does.

import "../../styles/cleaners.css";
import { cleanerCatalogue } from "../../clean/catalogue";
import type { CleanerId } from "../../store/settings";
import { Switch } from "./Switch";

/** The chosen list with `id` switched on or off, in catalogue order. */
export function toggleCleaner(chosen: readonly CleanerId[], id: CleanerId, on: boolean): CleanerId[] {
  return cleanerCatalogue.map((cleaner) => cleaner.id).filter((each) => (each === id ? on : chosen.includes(each)));
}

export interface CleanerListProps {
  value: readonly CleanerId[];
  onChange: (chosen: CleanerId[]) => void;
  disabled?: boolean;
}

export function CleanerList({ value, onChange, disabled }: CleanerListProps) {
  return (
    <ul class="cleaner-list">
      {cleanerCatalogue.map((cleaner) => (
        <li key={cleaner.id} class="cleaner-row" data-cleaner={cleaner.id}>
          <div class="cleaner-text">
            <span class="cleaner-label">{cleaner.label}</span>
            <span class="cleaner-detail">{cleaner.detail}</span>
          </div>
          <Switch
            label={cleaner.label}
            checked={value.includes(cleaner.id)}
            disabled={disabled}
            onChange={(on) => onChange(toggleCleaner(value, cleaner.id, on))}
          />
        </li>
      ))}
    </ul>
  );
}
