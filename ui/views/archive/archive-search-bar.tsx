// The archive's search field with its own filter panel (body and dates, independent of the
// browser's body choice).
import { Filter } from 'lucide-preact';
import { useState } from 'preact/hooks';
import { Field } from '../../components/field';
import { SearchField } from '../../components/search-field';
import type { ArchiveSearchFilters } from './api';

interface ArchiveSearchBarProps {
  bodies: string[];
  onSearch: (query: string, filters: ArchiveSearchFilters) => void;
}

export function ArchiveSearchBar({ bodies, onSearch }: ArchiveSearchBarProps) {
  const [query, setQuery] = useState('');
  const [body, setBody] = useState('');
  const [dateFrom, setDateFrom] = useState('');
  const [dateTo, setDateTo] = useState('');
  const [open, setOpen] = useState(false);

  const run = () => {
    const filters: ArchiveSearchFilters = {};
    if (body !== '') filters.body_name = body;
    if (dateFrom !== '') filters.date_from = dateFrom;
    if (dateTo !== '') filters.date_to = dateTo;
    onSearch(query, filters);
  };

  return (
    <div class="mb-6">
      <div class="flex gap-2">
        <SearchField
          label="Search archive"
          placeholder="Search archive..."
          value={query}
          onInput={setQuery}
          onEnter={run}
        />
        <button
          type="button"
          class="rounded-lg bg-primary-600 px-4 py-2 text-sm font-medium text-white hover:bg-primary-700"
          onClick={run}
        >
          Search
        </button>
        <button
          type="button"
          title="Search filters"
          aria-label="Search filters"
          aria-expanded={open}
          class={`rounded-lg border p-2 ${
            open
              ? 'border-primary-500 bg-primary-600/20 text-primary-400'
              : 'border-surface-600 text-surface-400 hover:bg-surface-800'
          }`}
          onClick={() => setOpen((o) => !o)}
        >
          <Filter size={16} />
        </button>
      </div>
      {open && (
        <div class="mt-3 grid grid-cols-2 gap-3 rounded-lg bg-surface-900/50 p-3 lg:grid-cols-4">
          {bodies.length > 0 && (
            <Field
              as="select"
              focusOnMount
              aria-label="Search body"
              value={body}
              onChange={(e) => setBody(e.currentTarget.value)}
            >
              <option value="">All bodies</option>
              {bodies.map((name) => (
                <option key={name} value={name}>
                  {name}
                </option>
              ))}
            </Field>
          )}
          <Field
            type="date"
            focusOnMount={bodies.length === 0}
            aria-label="From date"
            value={dateFrom}
            onInput={(e) => setDateFrom(e.currentTarget.value)}
          />
          <Field type="date" aria-label="To date" value={dateTo} onInput={(e) => setDateTo(e.currentTarget.value)} />
        </div>
      )}
    </div>
  );
}
