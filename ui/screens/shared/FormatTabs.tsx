import type { Format } from "../../render/render";
import { FORMAT_OPTIONS } from "./formats";
import { Segmented } from "./Segmented";

export function FormatTabs({
  value,
  onChange,
  controls,
}: {
  value: Format;
  onChange: (format: Format) => void;
  controls?: string;
}) {
  return (
    <Segmented
      options={FORMAT_OPTIONS}
      value={value}
      onChange={onChange}
      label="Output format"
      tabs
      full
      controls={controls}
    />
  );
}
