import { useMemo } from "react";
import { X } from "lucide-react";
import { filtersActive, type Filters, type WorkspaceState } from "../../state/model";
import { useDispatch, useSelector } from "../../state/store";
import { ProviderMark, StatusGlyph } from "../../kit";
import { FilterMenu } from "./FilterMenu";
import { countText, providerOptions, statusOptions, taskOptions, type MenuOption } from "./filterOptions";

interface Menus {
  providers: MenuOption[];
  tasks: MenuOption[];
  statuses: MenuOption[];
}

// Options follow agents coming, going and changing status, not their status lines.
const selectMenus = (s: WorkspaceState): Menus => ({
  providers: providerOptions(s.agents, s.providers),
  tasks: taskOptions(s.agents),
  statuses: statusOptions(s.agents),
});
const sameOptions = (a: MenuOption[], b: MenuOption[]) =>
  a.length === b.length && a.every((o, i) => o.value === b[i].value && o.hint === b[i].hint);
const sameMenus = (a: Menus, b: Menus) =>
  sameOptions(a.providers, b.providers) && sameOptions(a.tasks, b.tasks) && sameOptions(a.statuses, b.statuses);

export interface FilterBarProps {
  shown: number;
  total: number;
}

export function FilterBar({ shown, total }: FilterBarProps) {
  const dispatch = useDispatch();
  const filters = useSelector((s) => s.filters);
  const options = useSelector(selectMenus, sameMenus);
  const set = (patch: Partial<Filters>) => dispatch({ type: "setFilters", patch });

  const menus = useMemo(
    () => ({
      providers: options.providers.map((o) => ({
        ...o,
        label: (
          <>
            <ProviderMark provider={o.value} /> {o.label}
          </>
        ),
      })),
      tasks: options.tasks,
      statuses: options.statuses.map((o) => ({
        ...o,
        label: (
          <>
            <StatusGlyph status={o.value} /> {o.label}
          </>
        ),
      })),
    }),
    [options],
  );

  return (
    <div className="fbar" role="search">
      <label className="fbar-query">
        <span className="fbar-prompt" aria-hidden>
          /
        </span>
        <input
          type="text"
          value={filters.query}
          placeholder="filter agents"
          aria-label="Filter agents by name or assignment"
          spellCheck={false}
          onChange={(e) => set({ query: e.target.value })}
        />
        {filters.query !== "" && (
          <button
            type="button"
            className="fbar-clear-query"
            aria-label="Clear search"
            title="Clear search"
            onClick={() => set({ query: "" })}
          >
            <X size={12} strokeWidth={1.75} aria-hidden />
          </button>
        )}
      </label>
      <FilterMenu
        label="provider"
        options={menus.providers}
        selected={filters.providers}
        onChange={(providers) => set({ providers })}
      />
      <FilterMenu label="task" options={menus.tasks} selected={filters.tasks} onChange={(tasks) => set({ tasks })} />
      <FilterMenu
        label="status"
        options={menus.statuses}
        selected={filters.statuses}
        onChange={(statuses) => set({ statuses })}
      />
      <span className="fbar-space" />
      {filtersActive(filters) && (
        <button type="button" className="link-btn" onClick={() => dispatch({ type: "resetFilters" })}>
          clear
        </button>
      )}
      <span className="fbar-count">{countText(shown, total)}</span>
    </div>
  );
}
