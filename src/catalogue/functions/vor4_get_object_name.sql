CREATE OR REPLACE function VOR4_GET_OBJECT_NAME(USEKEY in VARCHAR2, TYPEKEY in varchar2)
	return VARCHAR2
is
	-- ==========================================================================================
	-- VOR4_GET_OBJECT_NAME
	-- Turns a key of a query statistics row into a list of names separated by ", ".
	-- TYPEKEY 'F' (either case): USEKEY is a folder key, folder identifiers joined by full stops,
	-- e.g. "12.34"; each is shown by its folder name.
	-- TYPEKEY 'I': USEKEY is an item key as VOR4_GET_ITEM_NAME returns it, entries "identifier,code"
	-- joined by full stops; each is shown by its item name followed by the suffix of its aggregate
	-- code (1 SUM, 2 AVG, 3 COUNT, 4 MAX, 5 MIN, any other none).
	-- The result holds at most 1999 characters of names; when a name does not fit, "*" is
	-- appended and the list ends there.
	-- ==========================================================================================

	cursor folderName(folderId NUMBER) is
		select obj_name
		from vor4_objs
		where obj_id = folderId;

	cursor itemName(itemId NUMBER) is
		select exp_name
		from vor4_expressions
		where exp_id = itemId;

	names	VARCHAR2(2000);
	elemName	VARCHAR2(100);
	keyEntry	VARCHAR2(4000);
	keyIsFolder	BOOLEAN;
	keyIsItem	BOOLEAN;
	elemId	NUMBER;
	aggCode	NUMBER;
	suffix	VARCHAR2(10);
	addedLength	NUMBER;
	entryNo	NUMBER := 0;
	startPos	NUMBER := 1;
	stopPos	NUMBER;
	moreEntries	BOOLEAN := TRUE;
begin
	names := null;
	keyIsFolder := upper(TYPEKEY) = 'F';
	keyIsItem := upper(TYPEKEY) = 'I';

	while moreEntries loop
		-- the next entry runs up to the entryNo-th full stop, or to the end of the key
		entryNo := entryNo + 1;
		stopPos := nvl(instr(USEKEY, '.', 1, entryNo), 0);
		moreEntries := stopPos <> 0;
		if moreEntries then
			keyEntry := substr(USEKEY, startPos, stopPos - startPos);
			startPos := stopPos + 1;
		else
			keyEntry := substr(USEKEY, startPos);
		end if;

		if keyIsFolder then
			elemId := to_number(keyEntry);
			aggCode := 0;
		else
			-- "identifier,code": the code is the last digit
			elemId := to_number(substr(keyEntry, 1, length(keyEntry) - 2));
			aggCode := to_number(substr(keyEntry, -1));
		end if;

		-- a fetch that finds no row keeps the name read before
		if keyIsFolder then
			open folderName(elemId);
			fetch folderName into elemName;
			close folderName;
		elsif keyIsItem then
			open itemName(elemId);
			fetch itemName into elemName;
			close itemName;
		end if;

		-- the suffix of the aggregate code, and what the entry adds after the first (", " and suffix)
		if aggCode = 1 then
			suffix := ' SUM';
			addedLength := 6;
		elsif aggCode = 2 then
			suffix := ' AVG';
			addedLength := 6;
		elsif aggCode = 3 then
			suffix := ' COUNT';
			addedLength := 8;
		elsif aggCode = 4 then
			suffix := ' MAX';
			addedLength := 6;
		elsif aggCode = 5 then
			suffix := ' MIN';
			addedLength := 6;
		else
			suffix := null;
			addedLength := 2;
		end if;

		if entryNo = 1 then
			names := elemName || suffix;
		elsif nvl(length(names), 0) + nvl(length(elemName), 0) + addedLength > 1999 then
			-- the name does not fit: mark the list as cut and stop
			names := names || '*';
			moreEntries := FALSE;
		else
			names := names || ', ' || elemName || suffix;
		end if;
	end loop;

	return names;
end VOR4_GET_OBJECT_NAME;
