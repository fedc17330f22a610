import { Search } from "../icons";

interface SearchFieldProps {
  className: string;
  iconSize: number;
  /** The placeholder, also the accessible name. */
  label: string;
  value: string;
  onChange: (value: string) => void;
}

/** A text field with a magnifier, filtering a list as the user types. */
export function SearchField({ className, iconSize, label, value, onChange }: SearchFieldProps) {
  return (
    <label className={className}>
      <Search size={iconSize} />
      <input
        type="text"
        value={value}
        placeholder={label}
        aria-label={label}
        onChange={(event) => onChange(event.target.value)}
      />
    </label>
  );
}
