/** Stands in for a view that is not built yet, so its route and sidebar item already work. */
export function Placeholder({ name }: { name: string }) {
  return (
    <div class="mx-auto max-w-4xl p-8">
      <h1 class="text-xl font-bold">{name}</h1>
    </div>
  );
}
